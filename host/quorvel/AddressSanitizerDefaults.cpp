// Compiled into the program only in address-sanitizer builds (the tests run quorvel
// with its window there too).
//
// Qt opens the session bus (accessibility, desktop portals) and fontconfig's caches,
// and neither library frees what it keeps before the process ends; nothing of ours.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libdbus-1.so.3\n"
           "leak:libfontconfig.so.1\n";
}
