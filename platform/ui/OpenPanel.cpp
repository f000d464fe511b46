/*
 * Runs a modal file choice and keeps the resulting paths, taking the answer from an installed
 * responder or else from a Qt file dialog. Both routes fill the same local list, and paths_
 * receives it only after an OK.
 */
#include "platform/ui/OpenPanel.h"

#include "platform/ui/Application.h"
#include "platform/ui/QtInternal.h"

#include <QFileDialog>

namespace quorvel::ui {

namespace {
OpenPanel::Responder gResponder;
}

std::unique_ptr<OpenPanel> OpenPanel::openPanel() { return std::unique_ptr<OpenPanel>(new OpenPanel); }

OpenPanel::Responder OpenPanel::setResponderForTesting(Responder responder)
{
    std::swap(gResponder, responder);
    return responder;
}

int OpenPanel::runModal()
{
    Application::shared();
    // Cleared first, so a cancel cannot leave the paths of an earlier run.
    paths_.clear();
    const ModalRunLoopMode modal;
    std::vector<std::string> chosen;
    int response = kModalResponseCancel;
    if (gResponder) {
        // The copy stays valid if the responder installs another one while it runs.
        const Responder responder = gResponder;
        response = responder(*this, chosen);
    } else {
        QFileDialog dialog(nullptr, toQString(title_), toQString(directory_));
        dialog.setAcceptMode(QFileDialog::AcceptOpen);
        // Choosing directories takes precedence over multiple selection.
        if (canChooseDirectories_)
            dialog.setFileMode(QFileDialog::Directory);
        else
            dialog.setFileMode(allowsMultipleSelection_ ? QFileDialog::ExistingFiles : QFileDialog::ExistingFile);
        if (dialog.exec() == QDialog::Accepted) {
            response = kModalResponseOK;
            for (const QString& file : dialog.selectedFiles())
                chosen.push_back(toStdString(file));
        }
    }
    if (response != kModalResponseOK)
        return response;
    // A responder can fill in more paths than the setting allows; only the first is kept.
    if (!allowsMultipleSelection_ && chosen.size() > 1)
        chosen.resize(1);
    paths_ = std::move(chosen);
    return response;
}

}
