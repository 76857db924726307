# One line per libFuzzer target: qv_fuzz_target(<name> LIBS <library targets...>), source
# fuzz/<name>_fuzz.cpp, seed corpus fuzz/corpus/<name>/, dictionary fuzz/dict/<name>.dict.
