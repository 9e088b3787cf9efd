#pragma once

#include "Environment/AppEnvironment.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <map>

// How the settings screens change the live configuration: a control's change goes into the live
// configuration at once and is saved (persist()); a text field's keystrokes are live and saved on
// Return. A save that does not reach "config.json" is said on screen (saveError) and the changed
// value goes back to what it was, so the screen never shows as kept what the file does not hold;
// a value no setting can hold is refused the same way before anything changes.
class ConfigEditor : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString saveError READ saveError NOTIFY saveErrorChanged)

public:
    // A place in the configuration; null when it is not there (a repository gone meanwhile).
    template <class T> using Field = std::function<T*(AppConfig&)>;

    explicit ConfigEditor(AppEnvironment& env, QObject* parent = nullptr);

    AppEnvironment& env() const { return m_env; }
    const QString& saveError() const { return m_saveError; }
    void setSaveError(const QString& error);

    // Saves the whole live configuration once, in the background. When the file was not written,
    // `undo` runs (whether or not this editor still exists) and saveError says so.
    void persist(std::function<void()> undo = {});

    // Sets one field and saves; a value equal to the current one changes and saves nothing.
    // `applied` runs after the change, and again after an undo. Answers whether it changed.
    template <class T> bool commit(Field<T> field, T value, std::function<void()> applied = {});

    // A keystroke: the live configuration follows, nothing is saved. `key` names the field until
    // the text is submitted.
    template <class T> void editText(const QString& key, Field<T> field, T value);
    // Return: saves; when that fails the field goes back to its value before the first keystroke.
    void submitText(const QString& key);

Q_SIGNALS:
    void saveErrorChanged();

private:
    void reportSave(bool saved);
    // Says that a change was not made, and why.
    void refuse(const QString& why);

    AppEnvironment& m_env;
    QString m_saveError;
    std::map<QString, std::function<void()>> m_textUndo;
};

template <class T> bool ConfigEditor::commit(Field<T> field, T value, std::function<void()> applied)
{
    AppConfig config = m_env.config();
    T* slot = field(config);
    if (!slot || *slot == value)
        return false;
    T previous = *slot;
    *slot = value;
    // A value its own reader would pass over never reaches the file or the running settings.
    if (const std::optional<QString> why = config.refusedValue()) {
        refuse(*why);
        return false;
    }
    m_env.setConfig(std::move(config));
    if (applied)
        applied();
    AppEnvironment* env = &m_env;
    persist([env, field, value, previous, applied] {
        AppConfig now = env->config();
        T* current = field(now);
        // A later change of the same field stands on its own save.
        if (!current || !(*current == value))
            return;
        *current = previous;
        env->setConfig(std::move(now));
        if (applied)
            applied();
    });
    return true;
}

template <class T> void ConfigEditor::editText(const QString& key, Field<T> field, T value)
{
    AppConfig config = m_env.config();
    T* slot = field(config);
    if (!slot || *slot == value)
        return;
    if (!m_textUndo.count(key)) {
        AppEnvironment* env = &m_env;
        m_textUndo[key] = [env, field, previous = *slot] {
            AppConfig now = env->config();
            if (T* current = field(now)) {
                *current = previous;
                env->setConfig(std::move(now));
            }
        };
    }
    *slot = std::move(value);
    m_env.setConfig(std::move(config));
}
