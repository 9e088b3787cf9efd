#pragma once

#include <QPointer>
#include <QWidget>

#include <functional>

class AppEnvironment;
class OnboardingModel;
class QHBoxLayout;
class QLabel;
class QPushButton;
class QVBoxLayout;

// The first-run wizard: a header with the step indicator, the current step's card and the
// navigation footer. Each step is drawn from the model whenever it changes.
class OnboardingView : public QWidget {
    Q_OBJECT

public:
    explicit OnboardingView(AppEnvironment& env, QWidget* parent = nullptr);

    OnboardingModel& model() const { return *m_model; }

    // The control Enter or Space is meant for on the step shown: where the focus goes on arrival.
    QWidget* primaryAction() const;

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void refresh();
    void focusPrimary();
    void buildStep();
    QWidget* welcomeStep();
    QWidget* foldersStep();
    QWidget* discoverStep();
    QWidget* remindersStep();
    QWidget* finishStep();

    OnboardingModel* m_model;
    QWidget* m_indicator = nullptr;
    QVBoxLayout* m_stepArea = nullptr;
    QWidget* m_card = nullptr;
    int m_builtStep = -1;
    QPushButton* m_back = nullptr;
    QPushButton* m_forward = nullptr;
    // The current step's own first action ("Add folder…", "Scan"), when it has one.
    QPointer<QPushButton> m_stepAction;
    // The last input came from the keys: the focus moved for it shows its ring. So it is before
    // any input: the first step's action holds the focus for Enter, and shows that it does.
    bool m_keyboardInput = true;
    // Redraws the parts of the current step that change within it.
    std::function<void()> m_refreshStep;
};
