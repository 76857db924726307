qv_fuzz_target(idsdk_config LIBS qvxidsdk_core)
