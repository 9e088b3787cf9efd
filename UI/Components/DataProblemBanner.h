#pragma once

#include <QWidget>

class AppEnvironment;
class WrapLabel;

// A strip across the top of the main window while the data folder lets the user down: the save
// that failed (which file, where, why) and the files start-up set aside (which, and where the copy
// is). Hidden while there is nothing to say. Paths are long and unbroken: the lines wrap anywhere.
class DataProblemBanner : public QWidget {
    Q_OBJECT

public:
    explicit DataProblemBanner(AppEnvironment& env, QWidget* parent = nullptr);

    // What the strip says now; empty while it is hidden.
    QString text() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void refresh();

    AppEnvironment& m_env;
    WrapLabel* m_saveFailure;
    WrapLabel* m_setAside;
    WrapLabel* m_passedOver;
};
