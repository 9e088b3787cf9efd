/*
 * Publishes save failures and refusals through saveError, which signals only when the text
 * actually changes. persist() starts one background save whose callback runs the given undo on
 * failure and reports the outcome only if the editor still exists. submitText() takes the undo
 * stored by a field's first keystroke and uses it for that save.
 */
#include "ConfigEditor.h"

ConfigEditor::ConfigEditor(AppEnvironment& env, QObject* parent)
    : QObject(parent)
    , m_env(env)
{
}

void ConfigEditor::setSaveError(const QString& error)
{
    if (m_saveError == error)
        return;
    m_saveError = error;
    Q_EMIT saveErrorChanged();
}

void ConfigEditor::persist(std::function<void()> undo)
{
    // The undo runs even after the editor is destroyed; only the report to this editor is skipped.
    QPointer<ConfigEditor> self(this);
    m_env.saveConfiguration([self, undo = std::move(undo)](bool saved) {
        if (!saved && undo)
            undo();
        if (self)
            self->reportSave(saved);
    });
}

void ConfigEditor::submitText(const QString& key)
{
    std::function<void()> undo;
    // Taking the undo out here means the next keystroke in that field records a fresh previous
    // value.
    if (auto it = m_textUndo.find(key); it != m_textUndo.end()) {
        undo = std::move(it->second);
        m_textUndo.erase(it);
    }
    persist(std::move(undo));
}

void ConfigEditor::reportSave(bool saved)
{
    setSaveError(saved ? QString()
                       : tr("The settings could not be saved to config.json, so the previous value is back. "
                            "Check that the data folder can be written."));
}

void ConfigEditor::refuse(const QString& why)
{
    setSaveError(tr("That value was not saved: %1.").arg(why));
}
