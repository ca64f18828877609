#pragma once

#include "progress/CPercentBar.h"

#include <QDialog>

#include <cstdint>
#include <functional>
#include <memory>

class QLabel;

// The modal "Processing,please waiting" dialog with its gradient bar. One object is shown again
// for every job, each time from 0. Escape does nothing; Enter and the window's close button end it
// with Accepted. Lives on the GUI thread; only its job reporters may be used from other threads.
class CDlgProcessInfo : public QDialog {
    Q_OBJECT

public:
    // Reports a position for one job. Safe to call from any thread and after the dialog is gone;
    // the report reaches the dialog later, on the GUI thread.
    using JobReporter = std::function<void(int nPos)>;

    explicit CDlgProcessInfo(QWidget* parent = nullptr);
    ~CDlgProcessInfo() override;

    // Starts a job that owns the dialog's next showing. Its reporter moves the bar only while
    // that showing lasts; a 100 that comes before it is kept and ends the showing at once.
    // Reports of earlier jobs no longer apply.
    JobReporter BeginJob();

    // With the dialog shown, moves the bar to `nPos` (any value) and ends the dialog with
    // Accepted at exactly 100. Not shown: nothing happens. GUI thread only.
    void SetProgress(int nPos);

    CPercentBar& Bar() { return m_bar; }

public slots:
    // The cancel command: the user cannot cancel a job, only dismiss its dialog.
    void reject() override;

protected:
    bool OnInitDialog();

    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    struct ReportLink;
    enum class JobState { None, Pending, Shown, Ended };

    void OnJobReport(std::uint64_t nJob, int nPos);

    CPercentBar m_bar;
    QLabel* m_pText = nullptr;
    std::shared_ptr<ReportLink> m_pLink;
    std::uint64_t m_nJob = 0;
    JobState m_jobState = JobState::None;
    bool m_bEndHeldOver = false;
};
