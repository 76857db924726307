// Does nothing. Built linked against the same shared libraries that the launcher loads, so that
// bench/launch_bench.py can show what loading them costs before the launcher runs any code of its
// own.
int main() {
    return 0;
}
