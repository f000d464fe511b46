#pragma once

// Where the editor finds its images: the image resources of the bundle whose shared
// object holds the editor's code.

#include <string>

namespace quorvel::editor {

// The path of the named image in the editor bundle's resources; empty when the code
// does not run from a bundle or the bundle has no such image. // CT
std::string editorImageResourcePath(const std::string& name);

}
