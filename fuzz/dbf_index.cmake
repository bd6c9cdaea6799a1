# The table engine with a fuzzed production index beside a sound table.
veldiag_add_fuzzer(dbf_table_index SOURCES ${CMAKE_CURRENT_LIST_DIR}/dbf_table_index.cpp
                   DEPS veldiag_dbf_testing)
