# The PE version reader: arbitrary bytes read as an executable's version resource.
veldiag_add_fuzzer(pe_version_fuzz SOURCES ${CMAKE_CURRENT_LIST_DIR}/pe_version_fuzz.cpp
                   DEPS veldiag_environment)
# The PE export reader: arbitrary bytes read as a library's export name table.
veldiag_add_fuzzer(pe_exports_fuzz SOURCES ${CMAKE_CURRENT_LIST_DIR}/pe_exports_fuzz.cpp
                   DEPS veldiag_environment)
# The registry text reader (platform's): arbitrary text read as a prefix's system.reg.
veldiag_add_fuzzer(registry_text_fuzz SOURCES ${CMAKE_CURRENT_LIST_DIR}/registry_text_fuzz.cpp
                   DEPS veldiag_platform)
