#include "serial/evaluation_codec.h"

#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <utility>

#include "common/failure.h"
#include "common/interruption.h"
#include "common/matrix_rows.h"

namespace vornik::serial {

// The evaluation's own fields that its views do not show: the tables as
// given when they are ragged, and the facts a restored evaluation takes from
// the saved data instead of recomputing them.
class EvaluationCodec {
 public:
  static const EvaluationFields& fields(const Evaluation& e) { return e.f_; }
  // qap: the saved D is mirrored, so its symmetry is the saved flag's.
  static void set_distance_symmetric(Evaluation& e, bool symmetric) {
    e.f_.distance_symmetric = symmetric;
  }
  // tsp over points, the points already in their stored form.
  static const CustomObjective& custom(const Evaluation& e) { return *e.f_.custom; }
  static Evaluation tsp_coords_stored(PointRule rule, std::vector<double> stored) {
    Evaluation e = Evaluation::tsp_coords(rule, {});
    auto t = std::make_shared<EvaluationTables>();
    e.f_.n = static_cast<std::uint32_t>(stored.size() / point_dimension(rule));
    t->points = std::move(stored);
    e.f_.set_tables(std::move(t));
    return e;
  }
};

namespace {

// What an evaluation is built from, in the generic shape every kind shares.
struct Parts {
  std::vector<double> numbers;
  std::vector<std::vector<double>> lists;
  std::vector<Matrix> tables;
};

// One row per kind: how many of each part it has, how to take them from an
// evaluation, and how to build one from them. A new kind adds one row.
struct Layout {
  EvalKind kind;
  std::size_t numbers, lists, tables;
  Parts (*parts)(const Evaluation&);
  Evaluation (*build)(Parts&&);
};

// The rows of a table as given: kept when ragged, unflattened when square.
Matrix rows_of(const Matrix& given, const std::vector<double>& flat, std::uint32_t n,
               bool is_flat) {
  if (!is_flat) return given;
  return matrix_rows(flat, n);
}

Parts bins_parts(const Evaluation& e) {
  const EvaluationFields& f = EvaluationCodec::fields(e);
  return Parts{{f.max_fill}, {f.tables->weights}, {}};
}

template <Evaluation (*Build)(std::vector<double>, double)>
Evaluation bins_build(Parts&& p) {
  return Build(std::move(p.lists[0]), p.numbers[0]);
}

Parts tsp_parts(const Evaluation& e) {
  const EvaluationFields& f = EvaluationCodec::fields(e);
  return Parts{{}, {}, {rows_of(f.tables->distance, f.tables->flat_distance, f.n, f.flat)}};
}

Evaluation tsp_build(Parts&& p) { return Evaluation::tsp(std::move(p.tables[0])); }

// A square qap table keeps only D's upper triangle (mirrored), the part the
// objective reads; whether the lower one matched is saved beside it, since
// the checked delta path chooses its formula by it.
Parts qap_parts(const Evaluation& e) {
  const EvaluationFields& f = EvaluationCodec::fields(e);
  const EvaluationTables& t = *f.tables;
  return Parts{{f.distance_symmetric ? 1.0 : 0.0},
               {},
               {rows_of(t.distance, t.flat_distance, f.n, f.flat),
                rows_of(t.flow, t.flat_flow, f.n, f.flat)}};
}

Evaluation qap_build(Parts&& p) {
  const double flag = p.numbers[0];
  if (flag != 0.0 && flag != 1.0) throw Rejection("the distance symmetry flag is not 0 or 1");
  Evaluation e = Evaluation::qap(std::move(p.tables[0]), std::move(p.tables[1]));
  EvaluationCodec::set_distance_symmetric(
      e, EvaluationCodec::fields(e).distance_symmetric && flag == 1.0);
  return e;
}

Parts qap_full_parts(const Evaluation& e) {
  const EvaluationFields& f = EvaluationCodec::fields(e);
  return Parts{{},
               {},
               {rows_of({}, f.tables->flat_distance, f.n, true),
                rows_of({}, f.tables->flat_flow, f.n, true)}};
}

Evaluation qap_full_build(Parts&& p) {
  return Evaluation::qap_full(std::move(p.tables[0]), std::move(p.tables[1]));
}

// Points are saved as stored (GEO ones already in radians, a conversion that
// does not invert exactly), so the restored evaluation reads the same doubles.
Parts tsp_coords_parts(const Evaluation& e) {
  const PointsView v = e.points();
  return Parts{{static_cast<double>(v.rule)}, {{v.points.begin(), v.points.end()}}, {}};
}

Evaluation tsp_coords_build(Parts&& p) {
  const double code = p.numbers[0];
  // Max3d is the last rule.
  if (!(code >= 0.0 && code <= static_cast<double>(PointRule::Max3d)) || code != std::trunc(code)) {
    char text[32];
    std::snprintf(text, sizeof text, "%.17g", code);
    throw Rejection(std::string("the distance rule ") + text + " is unknown");
  }
  const auto rule = static_cast<PointRule>(static_cast<std::uint8_t>(code));
  std::vector<double>& stored = p.lists[0];
  if (stored.size() % point_dimension(rule) != 0) throw Rejection("the points end inside a point");
  for (double c : stored)
    if (!std::isfinite(c)) throw Rejection("a point has a coordinate that is not finite");
  return EvaluationCodec::tsp_coords_stored(rule, std::move(stored));
}

const Layout kLayouts[] = {
    {EvalKind::EmptyBins, 1, 1, 0, bins_parts, bins_build<Evaluation::empty_bins>},
    {EvalKind::EmptySpace, 1, 1, 0, bins_parts, bins_build<Evaluation::empty_space>},
    {EvalKind::EmptySpaceExp, 1, 1, 0, bins_parts, bins_build<Evaluation::empty_space_exp>},
    {EvalKind::Tsp, 0, 0, 1, tsp_parts, tsp_build},
    {EvalKind::Qap, 1, 0, 2, qap_parts, qap_build},
    {EvalKind::QapFull, 0, 0, 2, qap_full_parts, qap_full_build},
    {EvalKind::TspCoords, 1, 1, 0, tsp_coords_parts, tsp_coords_build},
};

const Layout* layout_of(std::uint8_t kind) {
  for (const Layout& l : kLayouts)
    if (static_cast<std::uint8_t>(l.kind) == kind) return &l;
  return nullptr;
}

void save_table(ByteWriter& w, const Matrix& t) {
  w.count(t.size(), "a table's rows");
  for (const auto& row : t) {
    interruption_point();
    w.f64_list(row);
  }
}

Matrix load_table(ByteReader& r) {
  const std::uint32_t n = r.count("the number of rows", 4);  // each row at least its length
  Matrix t;
  t.reserve(n);
  for (std::uint32_t k = 0; k < n; ++k) {
    interruption_point();
    t.push_back(r.f64_list("a table row"));
  }
  return t;
}

void expect_count(ByteReader& r, std::uint32_t found, std::size_t wanted, const char* what) {
  if (found != wanted)
    r.fail("this kind has " + std::to_string(wanted) + " " + what + ", not " +
           std::to_string(found));
}

// A custom objective: its size and the saved form its own layer gives it.
void save_custom(ByteWriter& w, const Evaluation& e) {
  const std::string saved = EvaluationCodec::custom(e).saved_form();
  w.u8(static_cast<std::uint8_t>(EvalKind::Custom));
  w.u32(e.size());
  w.count(saved.size(), "a custom objective's saved form");
  for (char c : saved) w.u8(static_cast<std::uint8_t>(c));
}

Evaluation load_custom(ByteReader& r) {
  const std::uint32_t n = r.u32("the size");
  const std::uint32_t length = r.count("the custom objective's length", 1);
  std::string saved(length, '\0');
  for (char& c : saved) c = static_cast<char>(r.u8("the custom objective"));
  return Evaluation::custom(n, load_custom_objective(saved));
}

}  // namespace

void save_evaluation(ByteWriter& w, const Evaluation& e) {
  if (e.kind() == EvalKind::Custom) return save_custom(w, e);
  const Layout* l = layout_of(static_cast<std::uint8_t>(e.kind()));
  if (l == nullptr) throw Rejection("cannot save an Evaluation of an unknown kind");
  const Parts p = l->parts(e);
  w.u8(static_cast<std::uint8_t>(e.kind()));
  w.f64_list(p.numbers);
  w.count(p.lists.size(), "an Evaluation's lists");
  for (const auto& list : p.lists) w.f64_list(list);
  w.count(p.tables.size(), "an Evaluation's tables");
  for (const auto& table : p.tables) save_table(w, table);
}

Evaluation load_evaluation(ByteReader& r) {
  const std::uint8_t kind = r.u8("the evaluation kind");
  if (kind == static_cast<std::uint8_t>(EvalKind::Custom)) return load_custom(r);
  const Layout* l = layout_of(kind);
  if (l == nullptr) r.fail("evaluation kind " + std::to_string(kind) + " is unknown");
  Parts p;
  p.numbers = r.f64_list("the parameters");
  expect_count(r, static_cast<std::uint32_t>(p.numbers.size()), l->numbers, "parameters");
  expect_count(r, r.count("the number of lists", 4), l->lists, "lists");
  for (std::size_t k = 0; k < l->lists; ++k) p.lists.push_back(r.f64_list("a list"));
  expect_count(r, r.count("the number of tables", 4), l->tables, "tables");
  for (std::size_t k = 0; k < l->tables; ++k) p.tables.push_back(load_table(r));
  // Saved data always builds; a failure here means the tables were altered.
  try {
    return l->build(std::move(p));
  } catch (const Rejection& e) {
    r.fail(e.what());
  } catch (const InternalFailure& e) {
    r.fail(std::string("the tables do not build an evaluation: ") + e.what());
  }
}

}  // namespace vornik::serial
