// Python entries of the vocabulary tables and the version text.
#include <span>

#include "binding/python/entries.h"
#include "binding/python/py_layer.h"
#include "model/vocabulary.h"

namespace tarnwick::py {
namespace {

// [(number, name)] in table order.
PyObject* table_to_py(std::span<const VocabularyRow> rows) {
    return to_py_list(rows, [](const VocabularyRow& row) {
        return to_py_pair(to_py_int(row.number), to_py_str(row.name));
    });
}

}  // namespace

PyObject* entry_kind_names() { return table_to_py(node_kind_table()); }

PyObject* entry_category_names() { return table_to_py(edge_category_table()); }

PyObject* entry_cell_type_names() { return table_to_py(cell_type_table()); }

PyObject* entry_version() { return to_py_str(engine_version); }

}  // namespace tarnwick::py
