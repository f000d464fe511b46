#pragma once

#include <QMenu>

#include <functional>

namespace quorvel {

class QuorvelInstance;

// The Presets menu: the factory presets, then the user's own (listed afresh each time
// the menu opens), then Save Preset…, which asks for a name. A preset sets the
// parameters only; the sample and its loop stay.                           // CT
class PresetMenu : public QMenu {
public:
    using Status = std::function<void(const QString&)>;

    PresetMenu(QuorvelInstance& instrument, Status status, QWidget* parent);

    // Save Preset… once its name is known; asks before replacing a preset.   // CT
    bool savePreset(const QString& name);

private:
    void rebuild();
    void askAndSave();

    QuorvelInstance& instrument_;
    Status status_;
};

} // namespace quorvel
