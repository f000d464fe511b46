/*
 * Builds the table that ties parameters to hardware controllers and keeps it in step with a
 * ControllerMap it only borrows. Learn puts the map into learning mode and starts a timer; at each
 * tick poll() takes what the JACK thread has learnt or refused, updates the rows or the note, and
 * saves a new assignment. The map stays the one record of assignments: showRow() reads it afresh,
 * and the dialog holds no copy. Learning is cancelled when the dialog is hidden or destroyed, so
 * that a knob moved later is not taken for a parameter nobody is looking at.
 */
#include "host/quorvel/ControllersDialog.h"

#include <QHeaderView>
#include <QHideEvent>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>

namespace quorvel {

namespace {

// Their order has to match the header labels, and their number the 4 columns, both given in the
// constructor.
enum Column { kName, kController, kLearn, kClear };

QString ownControllersNote() { return QString::fromUtf8(ControllerMap::ownControllersText()); }

} // namespace

// `map` is held by reference and used again in the destructor, so it has to outlive the dialog.
// `status` has to hold a function: poll() and save() call it without a test.
ControllersDialog::ControllersDialog(ControllerMap& map, Status status, QWidget* parent)
    : QDialog(parent), map_(map), status_(std::move(status))
{
    setWindowTitle("Controllers");
    table_ = new QTableWidget(int(kNumberOfParameters), 4, this);
    table_->setHorizontalHeaderLabels({"Parameter", "Controller", "", ""});
    table_->verticalHeader()->hide();
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table_->setSelectionMode(QAbstractItemView::NoSelection);
    table_->setFocusPolicy(Qt::NoFocus);
    // A parameter's id is also its row, which lets item() and cellWidget() find everything from
    // the id alone. showRow() comes last in the turn because it uses the item and both buttons set
    // just before it.
    for (AudioUnitParameterID id = 0; id < kNumberOfParameters; ++id) {
        table_->setItem(int(id), kName, new QTableWidgetItem(kParameters[id].name));
        table_->setItem(int(id), kController, new QTableWidgetItem);
        auto* learn = new QPushButton("Learn", table_);
        auto* clear = new QPushButton("Clear", table_);
        connect(learn, &QPushButton::clicked, this, [this, id] { this->learn(id); });
        connect(clear, &QPushButton::clicked, this, [this, id] { this->clear(id); });
        table_->setCellWidget(int(id), kLearn, learn);
        table_->setCellWidget(int(id), kClear, clear);
        showRow(id);
    }
    table_->horizontalHeader()->setSectionResizeMode(kName, QHeaderView::ResizeToContents);
    table_->horizontalHeader()->setSectionResizeMode(kController, QHeaderView::Stretch);
    // Every row in sight, without scrolling.
    table_->resizeRowsToContents();
    // Summed from the real row heights, so it has to follow the fitting of the rows to their
    // contents; the frame counts twice, for top and bottom.
    int height = table_->horizontalHeader()->sizeHint().height() + 2 * table_->frameWidth();
    for (int row = 0; row < table_->rowCount(); ++row)
        height += table_->rowHeight(row);
    table_->setMinimumSize(480, height);
    table_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);

    note_ = new QLabel(ownControllersNote(), this);
    note_->setWordWrap(true);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel("Learn, then move a knob or fader of your controller:", this));
    layout->addWidget(table_);
    layout->addWidget(note_);
    layout->setSizeConstraint(QLayout::SetMinimumSize);
    // Room for the longest note (a refused controller's), wrapped at the table's width.
    note_->setText(QString("CC 121 (reset all controllers) is the instrument's own and cannot be learnt; move "
                           "another controller. ") +
                   ownControllersNote());
    // Measured with the longest text and kept as the minimum, so that a refusal shown later does
    // not push the layout about.
    note_->setMinimumHeight(note_->heightForWidth(table_->minimumWidth()));
    note_->setText(ownControllersNote());

    poll_ = new QTimer(this);
    connect(poll_, &QTimer::timeout, this, [this] { poll(); });
}

ControllersDialog::~ControllersDialog() { map_.cancelLearning(); }

QPushButton* ControllersDialog::learnButton(AudioUnitParameterID id) const
{
    return qobject_cast<QPushButton*>(table_->cellWidget(int(id), kLearn));
}

QPushButton* ControllersDialog::clearButton(AudioUnitParameterID id) const
{
    return qobject_cast<QPushButton*>(table_->cellWidget(int(id), kClear));
}

void ControllersDialog::showRow(AudioUnitParameterID id)
{
    // An optional equals an id only if it holds that id, so this is false for every row while
    // nothing is learning.
    const bool learning = map_.learning() == id;
    const auto controller = map_.controllerOf(id);
    table_->item(int(id), kController)
        ->setText(learning     ? QString("move a controller…")
                  : controller ? QString::fromStdString(ControllerMap::describe(*controller))
                               : QString("—"));
    learnButton(id)->setText(learning ? "Cancel" : "Learn");
    // Goes by the assignment and not by the learning, so a parameter that already has a controller
    // can be cleared while it waits for another.
    clearButton(id)->setEnabled(controller.has_value());
}

// Serves as Cancel too. With parameter 3 learning, a press in row 5 cancels 3, redraws its row and
// starts 5; a second press in row 5 finds `before` equal to 5 and ends with the cancel.
void ControllersDialog::learn(AudioUnitParameterID id)
{
    const auto before = map_.learning();
    map_.cancelLearning();
    poll();  // what was learnt before the cancel still counts
    if (before)
        showRow(*before);
    if (before != id) {
        map_.learn(id);
        // The poll() above stopped the timer, since nothing was learning at that moment.
        poll_->start(20);
    }
    note_->setText(ownControllersNote());
    showRow(id);
}

void ControllersDialog::clear(AudioUnitParameterID id)
{
    map_.clear(id);
    showRow(id);
    save();
}

void ControllersDialog::poll()
{
    const ControllerMap::Learnt learnt = map_.takeLearnt();
    switch (learnt.kind) {
    case ControllerMap::Learnt::Kind::nothing:
        break;
    // A refusal changes no assignment, so neither the rows nor the file are touched.
    case ControllerMap::Learnt::Kind::refused:
        note_->setText(QString("CC %1 (%2) is the instrument's own and cannot be learnt; move another controller. ")
                           .arg(learnt.controller.number)
                           .arg(ControllerMap::instrumentsOwn(learnt.controller.number)) +
                       ownControllersNote());
        break;
    case ControllerMap::Learnt::Kind::learnt:
        for (AudioUnitParameterID id = 0; id < kNumberOfParameters; ++id)
            showRow(id);  // the controller may have left another parameter
        note_->setText(ownControllersNote());
        status_(QString("%1 follows %2")
                    .arg(kParameters[learnt.id].name)
                    .arg(QString::fromStdString(ControllerMap::describe(learnt.controller))));
        save();
        break;
    }
    if (!map_.learning())
        poll_->stop();
}

void ControllersDialog::save()
{
    std::string error;
    // A failed save does not undo the change: the map keeps it in memory, and only the reason is
    // shown.
    if (!map_.save(ControllerMap::defaultPath(), &error))
        status_(QString::fromStdString(error));
}

void ControllersDialog::hideEvent(QHideEvent* event)
{
    // The cancel comes before the poll, so that a controller learnt just ahead of it is still
    // shown and saved, and poll() then finds nothing learning and stops the timer.
    if (const auto id = map_.learning()) {
        map_.cancelLearning();
        poll();
        showRow(*id);
    }
    QDialog::hideEvent(event);
}

} // namespace quorvel
