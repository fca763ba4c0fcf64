// A library by libcurl's name without libcurl's functions: what the programs
// meet when the libcurl they find cannot serve them.
extern "C" int quillet_hollow_curl() { return 0; }
