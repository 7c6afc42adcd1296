/*
 * Builds the picker window and runs a microphone change from row to publisher. A row's click
 * stores the choice, which drives both the check marks and the confirm button; confirming asks a
 * question, and only its first answer hands the choice to the publisher and closes the picker.
 * Publisher notifications queue a reload that reads the device in use and the list again. The
 * device in use and the chosen one are kept apart and compared by uniqueID.
 */
#include "Live/ZebAudioListViewController.h"

#include "Kit/AlertQueue.h"
#include "Common/NotificationCenter.h"
#include "Media/AudioDeviceProvider.h"
#include "Media/MediaModule.h"
#include "Live/ZebAudioDeviceCollectionViewItem.h"
#include "Shell/ZebNotificationNames.h"
#include "Media/ZebRtmpPusher.h"
#include "Kit/ZebPopover.h"
#include "Kit/ZebToastView.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPointer>
#include <QScreen>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {
constexpr int kRowHeight = 40;
}

ZebAudioListViewController::ZebAudioListViewController(DeviceList devices, QWidget *parent)
    : QWidget(parent, Qt::Tool | Qt::FramelessWindowHint)
    , m_devices(std::move(devices))
{
    setObjectName(QStringLiteral("ZebAudioListViewController"));
    // Closing also deletes the picker, so callbacks that may run later hold it through a QPointer
    // and test it first.
    setAttribute(Qt::WA_DeleteOnClose);
    // A QWidget subclass paints its style sheet background only with this attribute. The sheet
    // selects by object name, so the border stays off the child widgets.
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QStringLiteral("#ZebAudioListViewController { background: #FFFFFF; border: 1px solid #C8CACE; }"));
    resize(450, 300);

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(16, 14, 16, 14);
    auto *title = new QLabel(QStringLiteral("当前麦克风"), this);
    m_currentDeviceLabel = new QLabel(this);
    m_currentDeviceLabel->setTextFormat(Qt::PlainText);
    m_scrollView = new QScrollArea(this);
    m_scrollView->setFrameShape(QFrame::NoFrame);
    m_scrollView->setWidgetResizable(true);
    // Created without a parent because setWidget below hands it to the scroll area, which then
    // owns it.
    m_collectionView = new QWidget;
    m_rows = new QVBoxLayout(m_collectionView);
    m_rows->setContentsMargins(1, 0, 1, 0);
    m_rows->setSpacing(0);
    // The stretch stays last and pushes the rows to the top; reloadRows inserts each new row ahead
    // of it.
    m_rows->addStretch(1);
    m_scrollView->setWidget(m_collectionView);
    m_noDeviceLabel = new QLabel(QStringLiteral("没有其他可用的麦克风"), this);
    m_noDeviceLabel->setAlignment(Qt::AlignCenter);
    auto *buttons = new QHBoxLayout;
    m_cancelButton = new QPushButton(QStringLiteral("取消"), this);
    m_confirmButton = new QPushButton(QStringLiteral("确定"), this);
    buttons->addStretch(1);
    buttons->addWidget(m_cancelButton);
    buttons->addWidget(m_confirmButton);
    column->addWidget(title);
    column->addWidget(m_currentDeviceLabel);
    column->addWidget(m_scrollView, 1);
    column->addWidget(m_noDeviceLabel);
    column->addLayout(buttons);
    connect(m_confirmButton, &QPushButton::clicked, this, &ZebAudioListViewController::onConfirm);
    connect(m_cancelButton, &QPushButton::clicked, this, &ZebAudioListViewController::onCancel);

    m_confirmButton->setEnabled(false);
    m_currentDevice = publisherDevice();
    showCurrentDevice();
    QPointer<ZebAudioListViewController> self(this);
    auto changed = [self](const QVariantMap &) {
        // Never inside the notification: the watch is still at work.
        if (self)
            QMetaObject::invokeMethod(self, [self] { if (self) self->reloadDevices(); }, Qt::QueuedConnection);
    };
    NotificationCenter::defaultCenter().addObserver(this, ZebNotificationRtmpPusherAudioChanged, changed);
    NotificationCenter::defaultCenter().addObserver(this, ZebNotificationRtmpPusherAudioCountChanged, changed);
    reloadDevices();
    // Installed on the application because a click outside the picker is never delivered to the
    // picker itself. Qt drops the filter when the picker is destroyed.
    qApp->installEventFilter(this);
}

ZebAudioListViewController::~ZebAudioListViewController()
{
    NotificationCenter::defaultCenter().removeObserver(this);
}

void ZebAudioListViewController::showRelativeTo(QWidget *anchor)
{
    if (anchor) {
        // To the right of its button, centred on it, and moved inside the screen's free area:
        // on a low screen a picker centred on a button near the top would open above it.
        const QRect anchorRect(anchor->mapToGlobal(QPoint(0, 0)), anchor->size());
        QScreen *screen = anchor->screen();
        const QRect available = screen ? screen->availableGeometry() : QRect();
        // Without a usable screen area the position is computed by hand. QRect::right() is the
        // last pixel inside, so an anchor at x 100 and 40 wide has right() 139; the picker starts
        // at 144, leaving 4 free pixels. At its initial height of 300 it begins 150 above the
        // anchor's centre.
        if (available.isEmpty())
            move(anchorRect.right() + 5, anchorRect.center().y() - height() / 2);
        else
            move(ZebPopover::placement(anchorRect, size(), available, ZebPopover::Edge::Right, 4));
    }
    show();
    raise();
    activateWindow();
}

QList<AudioDeviceInfo> ZebAudioListViewController::allDevices() const
{
    // A supplied list takes precedence even while a publisher exists. Nothing is cached here, so
    // applySelection checks the choice against a newly requested list, not the one the rows were
    // built from.
    if (m_devices)
        return m_devices();
    if (ZebRtmpPusher *pusher = ZebRtmpPusher::current())
        return pusher->deviceProvider()->audioDevices();
    return MediaModule::audioDevices()->audioDevices();
}

std::optional<AudioDeviceInfo> ZebAudioListViewController::publisherDevice() const
{
    ZebRtmpPusher *pusher = ZebRtmpPusher::current();
    return pusher ? pusher->currentAudioDevice() : std::nullopt;
}

void ZebAudioListViewController::showCurrentDevice()
{
    // Starting from the device in use leaves confirm disabled, since updateConfirmButton requires
    // a different one.
    m_selectDevice = m_currentDevice;
    updateConfirmButton();
    m_currentDeviceLabel->setText(m_currentDevice ? m_currentDevice->localizedName : QStringLiteral("无麦克风设备"));
}

void ZebAudioListViewController::updateConfirmButton()
{
    // With A in use, choosing B enables confirm and choosing A does not; with nothing in use, any
    // choice enables it.
    m_confirmButton->setEnabled(m_selectDevice
                                && (!m_currentDevice || m_currentDevice->uniqueID != m_selectDevice->uniqueID));
}

void ZebAudioListViewController::reloadDevices()
{
    m_currentDevice = publisherDevice();
    showCurrentDevice();
    // The device in use has its own label, so it is left out here: A, B and C with B in use give A
    // and C. With none in use, all are listed.
    QList<AudioDeviceInfo> rest;
    for (const AudioDeviceInfo &device : allDevices()) {
        if (!m_currentDevice || device.uniqueID != m_currentDevice->uniqueID)
            rest.append(device);
    }
    const bool chosenListed = m_selectDevice && std::any_of(rest.begin(), rest.end(), [&](const AudioDeviceInfo &d) {
                                  return d.uniqueID == m_selectDevice->uniqueID;
                              });
    if (!chosenListed) {
        m_selectDevice.reset();
        updateConfirmButton();
    }
    m_list = rest;
    reloadRows();
}

void ZebAudioListViewController::reloadRows()
{
    m_noDeviceLabel->setVisible(m_list.isEmpty());
    // Existing rows are reused and only the difference is deleted or created, so m_items and
    // m_list have equal length before the loop below pairs them by index.
    while (m_items.size() > m_list.size())
        delete m_items.takeLast();
    while (m_items.size() < m_list.size()) {
        auto *item = new ZebAudioDeviceCollectionViewItem(m_collectionView);
        // With two rows present, index 2 is where the stretch sits, so the third row lands after
        // the second and above the stretch.
        m_rows->insertWidget(m_items.size(), item);
        m_items.append(item);
    }
    QPointer<ZebAudioListViewController> self(this);
    for (qsizetype i = 0; i < m_list.size(); ++i) {
        ZebAudioDeviceCollectionViewItem *item = m_items.at(i);
        // The 2 pixels are the left and right margins of m_rows, 1 each; the lower bound keeps a
        // very narrow viewport from giving a negative width.
        item->setFixedSize(std::max(0, m_scrollView->viewport()->width() - 2), kRowHeight);
        item->setIsSelect(m_selectDevice && m_selectDevice->uniqueID == m_list.at(i).uniqueID);
        item->setDevice(m_list.at(i));
        item->updateContent();
        item->setActionHandler([self](const AudioDeviceInfo &device) {
            if (self)
                self->choose(device);
        });
    }
}

void ZebAudioListViewController::choose(const AudioDeviceInfo &device)
{
    // Stored first, because the confirm button and the check marks are both worked out from it.
    m_selectDevice = device;
    updateConfirmButton();
    reloadRows();
}

void ZebAudioListViewController::onConfirm()
{
    // A picker that is not on screen skips the question and applies the choice directly.
    if (!isVisible()) {
        applySelection();
        return;
    }
    // Set before the question is posted, so that eventFilter does not take a click on it for a
    // click outside the picker.
    m_alertOpen = true;
    QPointer<ZebAudioListViewController> self(this);
    AlertQueue::shared().post(QStringLiteral("提醒"), QStringLiteral("推流过程中切换麦克风设备会导致推流中断2秒左右，是否切换？"),
                              std::nullopt, {QStringLiteral("切换"), QStringLiteral("取消")},
                              AlertQueue::Style::Informational, this, [self](int response) {
                                  if (!self)
                                      return;
                                  // Cleared for either answer, or outside clicks would no longer
                                  // close the picker. Cancelling leaves it open with the choice
                                  // intact.
                                  self->m_alertOpen = false;
                                  if (response == AlertQueue::kFirstButtonResponse)
                                      self->applySelection();
                              });
}

void ZebAudioListViewController::onCancel()
{
    close();
}

void ZebAudioListViewController::applySelection()
{
    // The device may have been unplugged while the question was open, so its presence is checked
    // again before switching.
    const QList<AudioDeviceInfo> all = allDevices();
    const bool present = m_selectDevice && std::any_of(all.begin(), all.end(), [&](const AudioDeviceInfo &d) {
                             return d.uniqueID == m_selectDevice->uniqueID;
                         });
    if (present) {
        // Without a current publisher nothing is switched and the picker just closes.
        if (ZebRtmpPusher *pusher = ZebRtmpPusher::current())
            pusher->setAudioDevice(m_selectDevice);
        close();
        return;
    }
    // The chosen device is gone: the picker stays open with fresh rows, none checked, and confirm
    // stays disabled until another is chosen.
    m_list = all;
    m_selectDevice.reset();
    updateConfirmButton();
    reloadRows();
    showMessage(this, QStringLiteral("选中的麦克风无效，请选择有效的麦克风设备"), false, 3);
}

bool ZebAudioListViewController::eventFilter(QObject *watched, QEvent *event)
{
    // A click anywhere outside closes the picker, but not while its question is open (the
    // question is a window of its own and takes the clicks).
    if (event->type() == QEvent::MouseButtonPress && !m_alertOpen && isVisible()) {
        auto *widget = qobject_cast<QWidget *>(watched);
        if (widget && widget->isWindow() && widget != this) {
            // Global coordinates are needed because the press is reported relative to the widget
            // that received it, while the frame of a top-level window is in screen coordinates.
            const QPoint global = static_cast<QMouseEvent *>(event)->globalPosition().toPoint();
            // The close is queued so the picker is not torn down while the press is still being
            // delivered.
            if (!frameGeometry().contains(global))
                QMetaObject::invokeMethod(this, [this] { close(); }, Qt::QueuedConnection);
        }
    }
    // The press is not consumed, so the click that dismisses the picker also reaches what it
    // landed on.
    return QWidget::eventFilter(watched, event);
}
