# Diagnosis: the whole check of an installation against reading every table file once.
veldiag_add_benchmark(diagnosis_check_bench SOURCES diagnosis_check_bench.cpp
                      DEPS veldiag_diagnosis veldiag_sample veldiag_platform_testing)
