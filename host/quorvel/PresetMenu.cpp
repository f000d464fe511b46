/*
 * Offers the presets as menu actions and passes each choice on to PresetLibrary, with the outcome
 * reported as one line through status_. The entries are thrown away and built again whenever the
 * menu is about to open, so a preset just saved shows up without further notice. Saving runs from
 * the name prompt through savePreset, which can also be called directly with a name.
 */
#include "host/quorvel/PresetMenu.h"

#include "host/quorvel/PresetLibrary.h"

#include <QInputDialog>
#include <QMessageBox>

#include <filesystem>

namespace quorvel {

PresetMenu::PresetMenu(QuorvelInstance& instrument, Status status, QWidget* parent)
    : QMenu("&Presets", parent), instrument_(instrument), status_(std::move(status))
{
    connect(this, &QMenu::aboutToShow, this, [this] { rebuild(); });
    rebuild();
}

void PresetMenu::rebuild()
{
    // Also deletes the old actions, as the menu owns them.
    clear();
    // The action holds a reference to the preset, so the factory list has to outlive it.
    for (const FactoryPreset& preset : factoryPresets())
        addAction(preset.label, this, [this, &preset] {
            std::string error;
            status_(PresetLibrary::applyFactory(instrument_, preset, &error)
                        ? QString("Preset ") + preset.label
                        : QString::fromStdString(error));
        });
    const auto mine = PresetLibrary::userPresets();
    if (!mine.empty())
        addSeparator();
    for (const PresetLibrary::UserPreset& preset : mine) {
        const QString name = QString::fromStdString(preset.name);
        // Name and path are captured by value because `mine` is gone once rebuild returns.
        const std::string path = preset.path;
        addAction(name, this, [this, name, path] {
            std::string error;
            status_(PresetLibrary::applyFile(instrument_, path, &error) ? "Preset " + name
                                                                         : QString::fromStdString(error));
        });
    }
    addSeparator();
    addAction("&Save Preset…", this, [this] { askAndSave(); });
}

void PresetMenu::askAndSave()
{
    bool ok = false;
    const QString name = QInputDialog::getText(parentWidget(), "Save Preset",
                                               "The parameters as a preset, named:", QLineEdit::Normal, QString(), &ok);
    // Cancelling does nothing, while an empty name goes on and is answered with validName's
    // reason.
    if (ok)
        savePreset(name.trimmed());
}

bool PresetMenu::savePreset(const QString& name)
{
    std::string error;
    // Checked before pathOf, which joins any name unchecked, so the question below can only
    // concern a file in the preset folder.
    if (!PresetLibrary::validName(name.toStdString(), &error)) {
        status_(QString::fromStdString(error));
        return false;
    }
    const std::string path = PresetLibrary::pathOf(name.toStdString());
    std::error_code ec;
    // If the check itself fails, exists gives false and no question is asked; save then reports
    // any trouble. Declining leaves the file alone and sends no status.
    if (std::filesystem::exists(path, ec) &&
        QMessageBox::question(parentWidget(), "Save Preset", "Replace the preset '" + name + "'?") != QMessageBox::Yes)
        return false;
    std::string saved;
    if (!PresetLibrary::save(instrument_, name.toStdString(), &saved, &error)) {
        status_(QString::fromStdString(error));
        return false;
    }
    status_("Saved the preset " + name + " (" + QString::fromStdString(saved) + ")");
    return true;
}

} // namespace quorvel
