#include "python/numpy_non_numbers.h"

#include <cstring>

namespace vornik::py {

bool is_numpy_non_number(PyObject* obj) {
  for (PyTypeObject* t = Py_TYPE(obj); t != nullptr; t = t->tp_base) {
    const char* name = t->tp_name;
    if (std::strncmp(name, "numpy.", 6) != 0) continue;
    name += 6;
    if (std::strcmp(name, "datetime64") == 0 || std::strcmp(name, "timedelta64") == 0 ||
        std::strcmp(name, "void") == 0)
      return true;
  }
  return false;
}

}  // namespace vornik::py
