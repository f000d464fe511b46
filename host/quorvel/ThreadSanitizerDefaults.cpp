// Compiled into the program only in thread-sanitizer builds (the tests run quorvel
// with its window there too).
//
// Debian's Qt is not built with the thread sanitizer. Qt's raster painter splits large
// pictures (the editor's face, its knob strips) over a private thread pool and
// synchronises it with futexes inside Qt, which the sanitizer cannot see; what those
// threads allocate, copy and free inside Qt then looks like races. Only accesses made
// from inside the two Qt libraries are ignored, as in the toolkit's own tests.
extern "C" const char* __tsan_default_suppressions()
{
    return "called_from_lib:libQt6Core.so.6\n"
           "called_from_lib:libQt6Gui.so.6\n"
           // On an X server Qt's event dispatcher is glib's: glib makes its wake-up
           // eventfd on Qt's X reader thread and writes it from the main thread,
           // ordered inside glib.
           "called_from_lib:libglib-2.0.so.0\n";
}
