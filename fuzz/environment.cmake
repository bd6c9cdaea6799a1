# PE version reader: fuzz with `pe_version_fuzz fuzz/corpus/pe_version_fuzz`; the ctest below
# replays the kept inputs once through the fuzzer build (the test builds replay them too).
veldiag_add_fuzzer(pe_version_fuzz SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/pe_version_fuzz.cpp
                   DEPS veldiag_environment)
if(BUILD_TESTING)
  add_test(NAME pe_version_fuzz_corpus
           COMMAND pe_version_fuzz -runs=0 ${CMAKE_CURRENT_SOURCE_DIR}/corpus/pe_version_fuzz)
endif()
