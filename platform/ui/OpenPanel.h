#pragma once

// A modal panel for choosing files to open, on the desktop's native file dialog.
// While it is up the main run loop runs in kModalPanelRunLoopMode, so work queued
// for the default mode waits until the panel has closed.
//
// Tests answer the panel instead of a person: with a responder installed, runModal
// calls it (in the modal mode, as the dialog would) and takes its answer. // CT

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace quorvel::ui {

enum ModalResponse : int { kModalResponseCancel = 0, kModalResponseOK = 1 };

class OpenPanel {
public:
    static std::unique_ptr<OpenPanel> openPanel();

    void setAllowsMultipleSelection(bool allows) { allowsMultipleSelection_ = allows; }
    bool allowsMultipleSelection() const { return allowsMultipleSelection_; }
    void setCanChooseDirectories(bool can) { canChooseDirectories_ = can; }
    bool canChooseDirectories() const { return canChooseDirectories_; }
    void setTitle(std::string title) { title_ = std::move(title); }
    const std::string& title() const { return title_; }
    void setDirectory(std::string directory) { directory_ = std::move(directory); }
    const std::string& directory() const { return directory_; }

    // Shows the panel and waits for it to close: kModalResponseOK with the chosen
    // paths, or kModalResponseCancel. // CT
    int runModal();
    // The chosen files as local paths (empty after a cancel).
    const std::vector<std::string>& paths() const { return paths_; }

    // The test seam: fills `chosen` and answers OK or Cancel. An empty function
    // goes back to the real dialog. Answers the responder that was installed.
    using Responder = std::function<int(const OpenPanel& panel, std::vector<std::string>& chosen)>;
    static Responder setResponderForTesting(Responder responder);

private:
    OpenPanel() = default;

    bool allowsMultipleSelection_ = false;
    bool canChooseDirectories_ = false;
    std::string title_;
    std::string directory_;
    std::vector<std::string> paths_;
};

}
