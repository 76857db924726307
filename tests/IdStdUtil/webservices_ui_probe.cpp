// Stands in for the web-services user-interface library: a test loads it to see it mapped.
extern "C" __attribute__((visibility("default"))) int QvWebServicesUIProbe() {
    return 1;
}
