#include "serial/move_type_codec.h"

#include <string>

namespace vornik::serial {
namespace {

void save_simple(ByteWriter& w, const MoveType& m) {
  w.u8(static_cast<std::uint8_t>(m.kind()));
  w.u32(m.size());
  w.boolean(m.generator().seeded());
  for (std::uint32_t word : m.generator().state()) w.u32(word);
}

MoveType load_simple(ByteReader& r, std::uint8_t kind) {
  const std::uint32_t size = r.u32("the move type's size");
  const bool seeded = r.boolean("the seeded flag");
  std::array<std::uint32_t, 4> s{};
  for (auto& word : s) word = r.u32("the generator state");
  // No generator is ever all zeros: seeding replaces that state.
  if ((s[0] | s[1] | s[2] | s[3]) == 0) r.fail("the generator state is all zeros");
  MoveType m = MoveType::simple(static_cast<MoveKind>(kind), Xoshiro128pp(s, seeded));
  m.set_size(size);
  return m;
}

// Every kind is listed, so that the compiler names the one a new kind adds.
bool is_simple(std::uint8_t kind) {
  switch (static_cast<MoveKind>(kind)) {
    case MoveKind::Reverse:
    case MoveKind::Swap:
    case MoveKind::Tsp:
    case MoveKind::OrOpt:
      return true;
    case MoveKind::MultiNeighbor:
      return false;
  }
  return false;  // a byte that names no kind
}

}  // namespace

void save_move_type(ByteWriter& w, const MoveType& m) {
  if (!m.is_multi()) return save_simple(w, m);
  w.u8(static_cast<std::uint8_t>(MoveKind::MultiNeighbor));
  w.count(m.members().size(), "a MultiNeighbor's members");
  for (const MoveType& member : m.members()) save_simple(w, member);
  w.f64_list(m.weights());
}

MoveType load_move_type(ByteReader& r) {
  const std::uint8_t kind = r.u8("the move kind");
  if (is_simple(kind)) return load_simple(r, kind);
  if (kind != static_cast<std::uint8_t>(MoveKind::MultiNeighbor))
    r.fail("move kind " + std::to_string(kind) + " is unknown");
  // A member takes 22 bytes: kind, size, flag and four state words.
  const std::uint32_t n = r.count("the number of members", 22);
  std::vector<MoveType> members;
  members.reserve(n);
  for (std::uint32_t k = 0; k < n; ++k) {
    const std::uint8_t member_kind = r.u8("a member's move kind");
    if (!is_simple(member_kind))
      r.fail("a MultiNeighbor member has move kind " + std::to_string(member_kind));
    members.push_back(load_simple(r, member_kind));
  }
  std::vector<double> weights = r.f64_list("the weights");
  return MoveType::multi_neighbor(std::move(members), std::move(weights));
}

}  // namespace vornik::serial
