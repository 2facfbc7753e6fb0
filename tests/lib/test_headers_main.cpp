// The program that makes the test programs' precompiled header
// (cmake/TestHeaders.cmake); it is built and never run.
int main() {
    return 0;
}
