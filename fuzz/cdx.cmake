# The compound index reader: arbitrary bytes opened as a .cdx.
veldiag_add_fuzzer(cdx_index_fuzz SOURCES ${CMAKE_CURRENT_LIST_DIR}/cdx_index_fuzz.cpp
                   DEPS veldiag_cdx veldiag_platform_testing)
