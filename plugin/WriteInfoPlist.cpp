// Writes the instrument bundle's Contents/Info.plist from the registration facts in
// QuorvelProperties.h, so that they are typed in one place only.
//
//   quorvel_write_info_plist <project version> <output> <bundle name> <executable>
//
// The project version (CMake's) must equal kQuorvelVersion; a mismatch fails the build.

#include "plugin/QuorvelProperties.h"

#include <cstdio>
#include <fstream>
#include <string>

namespace {

// Unpacks a four-character code with the highest byte first, so 0x41424344 gives "ABCD".
std::string codeText(OSType code)
{
    std::string s;
    for (int shift = 24; shift >= 0; shift -= 8)
        s += static_cast<char>((code >> shift) & 0xFF);
    return s;
}

// Works character by character, so the ampersands it inserts are not escaped again. Quotes pass
// unchanged, which is enough for text between tags but not for attribute values.
std::string escaped(const std::string& text)
{
    std::string out;
    for (char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        default: out += c;
        }
    }
    return out;
}

std::string versionText(UInt32 v)
{
    // The upper 16 bits hold the major number and the two low bytes the rest, printed in decimal:
    // 0x00010A02 gives "1.10.2".
    return std::to_string(v >> 16) + "." + std::to_string((v >> 8) & 0xFF) + "." + std::to_string(v & 0xFF);
}

} // namespace

int main(int argc, char** argv)
{
    // argc counts the program name too, so exactly four arguments are needed. Wrong usage returns
    // 2, the other failures 1.
    if (argc != 5) {
        std::fprintf(stderr, "usage: %s PROJECT_VERSION OUTPUT BUNDLE_NAME EXECUTABLE\n", argv[0]);
        return 2;
    }
    using namespace quorvel;
    const std::string version = versionText(kQuorvelVersion);
    // The comparison is textual, so "1.2" does not match "1.2.0". It runs before the output is
    // opened, so a mismatch leaves an existing file untouched.
    if (version != argv[1]) {
        std::fprintf(stderr,
                     "Info.plist: kQuorvelVersion in plugin/QuorvelProperties.h is %s but the project version in "
                     "CMakeLists.txt is %s; make them agree\n",
                     version.c_str(), argv[1]);
        return 1;
    }
    const std::string name = argv[3];
    const std::string executable = argv[4];

    // Binary mode keeps the line ends as plain newlines on any platform.
    std::ofstream out(argv[2], std::ios::binary | std::ios::trunc);
    // The version goes in twice as dotted text, which needs no escaping, and once as the packed
    // integer in the component entry.
    out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" \"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
           "<plist version=\"1.0\">\n"
           "<dict>\n"
        << "  <key>CFBundleIdentifier</key>\n  <string>" << escaped(kQuorvelBundleIdentifier) << "</string>\n"
        << "  <key>CFBundleName</key>\n  <string>" << escaped(name) << "</string>\n"
        << "  <key>CFBundleExecutable</key>\n  <string>" << escaped(executable) << "</string>\n"
        << "  <key>CFBundlePackageType</key>\n  <string>BNDL</string>\n"
        << "  <key>CFBundleShortVersionString</key>\n  <string>" << version << "</string>\n"
        << "  <key>CFBundleVersion</key>\n  <string>" << version << "</string>\n"
        << "  <key>AudioComponents</key>\n  <array>\n    <dict>\n"
        << "      <key>type</key><string>" << escaped(codeText(kQuorvelType)) << "</string>\n"
        << "      <key>subtype</key><string>" << escaped(codeText(kQuorvelSubType)) << "</string>\n"
        << "      <key>manufacturer</key><string>" << escaped(codeText(kQuorvelManufacturer)) << "</string>\n"
        << "      <key>name</key><string>" << escaped(kQuorvelName) << "</string>\n"
        << "      <key>version</key><integer>" << kQuorvelVersion << "</integer>\n"
        << "      <key>factoryFunction</key><string>" << escaped(kQuorvelFactoryFunction) << "</string>\n"
        << "    </dict>\n  </array>\n</dict>\n</plist>\n";
    // Closing flushes the buffer, so a write error such as a full disk may show only now. A failed
    // open is caught by the same test, because the stream stays in its failed state.
    out.close();
    if (!out) {
        std::fprintf(stderr, "Info.plist: cannot write %s\n", argv[2]);
        return 1;
    }
    return 0;
}
