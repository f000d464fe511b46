#pragma once

#include "host/quorvel/ControllerMap.h"

#include <QDialog>

#include <functional>

class QLabel;
class QPushButton;
class QTableWidget;
class QTimer;

namespace quorvel {

// MIDI ▸ Controllers…: the 21 parameters, the controller each follows, and Learn and
// Clear for each. Learn waits for the next controller that moves; the instrument's own
// controllers are refused there, and the line under the table says why. Every change
// is saved in the standalone's settings at once.                            // CT
class ControllersDialog : public QDialog {
public:
    using Status = std::function<void(const QString&)>;

    ControllersDialog(ControllerMap& map, Status status, QWidget* parent);
    ~ControllersDialog() override;

    QTableWidget* table() const { return table_; }
    QPushButton* learnButton(AudioUnitParameterID id) const;
    QPushButton* clearButton(AudioUnitParameterID id) const;
    QLabel* note() const { return note_; }

protected:
    void hideEvent(QHideEvent* event) override;

private:
    void learn(AudioUnitParameterID id);
    void clear(AudioUnitParameterID id);
    void poll();
    void showRow(AudioUnitParameterID id);
    void save();

    ControllerMap& map_;
    Status status_;
    QTableWidget* table_ = nullptr;
    QLabel* note_ = nullptr;
    QTimer* poll_ = nullptr;
};

} // namespace quorvel
