# One line per libFuzzer target: qv_fuzz_target(<name> LIBS <library targets...>), source
# fuzz/<name>_fuzz.cpp, seed corpus fuzz/corpus/<name>/, dictionary fuzz/dict/<name>.dict.
qv_fuzz_target(xml2json LIBS hxputils)
qv_fuzz_target(tovr_conf LIBS hxputils)
qv_fuzz_target(strings_json LIBS hxputils)
qv_fuzz_target(version LIBS hxputils)
qv_fuzz_target(tovrver_xml LIBS hxputils)
