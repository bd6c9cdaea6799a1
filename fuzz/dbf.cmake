# The table engine: arbitrary bytes opened as a table, and as a key expression.
veldiag_add_fuzzer(dbf_open SOURCES ${CMAKE_CURRENT_LIST_DIR}/dbf_open.cpp
                   DEPS veldiag_dbf veldiag_platform_testing)
veldiag_add_fuzzer(dbf_expression SOURCES ${CMAKE_CURRENT_LIST_DIR}/dbf_expression.cpp
                   DEPS veldiag_dbf_testing)
