#include "progress/CDlgProcessInfo.h"

#include "res/DialogTemplates.h"
#include "res/DialogWidgets.h"

#include <QCloseEvent>
#include <QKeyEvent>
#include <QLabel>

#include <mutex>

namespace {

constexpr int kFullPosition = 100;

}  // namespace

// Shared by the dialog and every reporter it handed out; the dialog clears the pointer before it
// goes, so a runner that outlives it posts nothing.
struct CDlgProcessInfo::ReportLink {
    std::mutex mutex;
    CDlgProcessInfo* pDialog = nullptr;
};

CDlgProcessInfo::CDlgProcessInfo(QWidget* parent)
    : QDialog(parent)
    , m_bar(this)
    , m_pLink(std::make_shared<ReportLink>())
{
    m_pLink->pDialog = this;

    const handheld::DialogTemplate* source = res::FindDialogTemplate(res::IDD_PROCESS_INFO);
    res::ApplyCaptionAndFont(this, *source);

    for (const handheld::DialogItem& item : source->items) {
        if (item.id == res::IDC_PROGRESS_BAR) {
            m_bar.setGeometry(res::ToQRect(handheld::ItemRect(item)));
        } else {
            m_pText = new QLabel(res::ToQString(item.text), this);
            m_pText->setAlignment(Qt::AlignLeft | Qt::AlignTop);
            m_pText->setGeometry(res::ToQRect(handheld::ItemRect(item)));
        }
    }
}

CDlgProcessInfo::~CDlgProcessInfo()
{
    const std::lock_guard lock(m_pLink->mutex);
    m_pLink->pDialog = nullptr;
}

bool CDlgProcessInfo::OnInitDialog()
{
    res::FitToHandheldScreen(this);
    m_bar.SetRange(0, kFullPosition);
    m_bar.SetPos(0);
    return true;
}

CDlgProcessInfo::JobReporter CDlgProcessInfo::BeginJob()
{
    ++m_nJob;
    m_jobState = JobState::Pending;
    m_bEndHeldOver = false;
    return [link = m_pLink, nJob = m_nJob](int nPos) {
        const std::lock_guard lock(link->mutex);
        if (!link->pDialog)
            return;
        // Queued: the dialog and its bar are touched only on the GUI thread. Should the dialog be
        // destroyed first, its pending calls are dropped with it.
        CDlgProcessInfo* pDialog = link->pDialog;
        QMetaObject::invokeMethod(
            pDialog, [pDialog, nJob, nPos] { pDialog->OnJobReport(nJob, nPos); }, Qt::QueuedConnection);
    };
}

void CDlgProcessInfo::OnJobReport(std::uint64_t nJob, int nPos)
{
    if (nJob != m_nJob)
        return;
    switch (m_jobState) {
    case JobState::Pending:
        if (nPos == kFullPosition)
            m_bEndHeldOver = true;
        break;
    case JobState::Shown:
        SetProgress(nPos);
        break;
    case JobState::None:
    case JobState::Ended:
        break;
    }
}

void CDlgProcessInfo::SetProgress(int nPos)
{
    if (!isVisible())
        return;
    m_bar.SetPos(nPos);
    if (nPos == kFullPosition)
        accept();
}

void CDlgProcessInfo::reject()
{
}

void CDlgProcessInfo::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    if (event->spontaneous())
        return;
    OnInitDialog();
    // A showing without BeginJob belongs to no job.
    const bool endNow = m_jobState == JobState::Pending && m_bEndHeldOver;
    m_jobState = m_jobState == JobState::Pending ? JobState::Shown : JobState::None;
    m_bEndHeldOver = false;
    if (endNow) {
        // Queued: a dialog cannot end before its modal loop has started.
        QMetaObject::invokeMethod(
            this, [this, nJob = m_nJob] { OnJobReport(nJob, kFullPosition); }, Qt::QueuedConnection);
    }
}

void CDlgProcessInfo::hideEvent(QHideEvent* event)
{
    QDialog::hideEvent(event);
    if (!event->spontaneous() && m_jobState == JobState::Shown)
        m_jobState = JobState::Ended;
}

void CDlgProcessInfo::closeEvent(QCloseEvent* event)
{
    // The window's close button is the title-bar OK.
    event->accept();
    accept();
}

void CDlgProcessInfo::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        accept();
        return;
    }
    QDialog::keyPressEvent(event);
}
