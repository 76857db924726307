qv_fuzz_target(idsdk_config LIBS qvxidsdk_core)
qv_fuzz_target(identitywrapper_message LIBS wexaidentitywrapper)
qv_fuzz_target(elf_reader LIBS wexautils)
qv_fuzz_target(ini_reader LIBS wexautils)
