# The PE version reader: arbitrary bytes read as an executable's version resource.
veldiag_add_fuzzer(pe_version_fuzz SOURCES ${CMAKE_CURRENT_LIST_DIR}/pe_version_fuzz.cpp
                   DEPS veldiag_environment)
