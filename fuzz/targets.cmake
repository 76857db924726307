qv_fuzz_target(elf_reader LIBS wexautils)
qv_fuzz_target(ini_reader LIBS wexautils)
