#pragma once

#include "Media/AudioDeviceInfo.h"

#include <QList>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QPushButton;
class QScrollArea;
class QVBoxLayout;
class ZebAudioDeviceCollectionViewItem;

// The microphone picker: the publisher's microphone in use, the other microphones to choose
// from, and confirm and cancel. Confirming asks first (switching interrupts a running
// stream for about two seconds), then hands the choice to the publisher. It is a frameless
// tool window that closes on a click outside it, except while its question is open.
class ZebAudioListViewController : public QWidget
{
    Q_OBJECT
public:
    // Every microphone, in the system's order.
    using DeviceList = std::function<QList<AudioDeviceInfo>()>;

    // `devices` lists the microphones; by default those of the current publisher (the
    // system's when there is none).
    explicit ZebAudioListViewController(DeviceList devices = {}, QWidget *parent = nullptr);
    ~ZebAudioListViewController() override;

    // Shows the picker next to `anchor` (its right edge), 450 by 300.
    void showRelativeTo(QWidget *anchor);

    QLabel *currentDeviceLabel() const { return m_currentDeviceLabel; }
    QScrollArea *scrollView() const { return m_scrollView; }
    QLabel *noDeviceLabel() const { return m_noDeviceLabel; }
    QPushButton *confirmButton() const { return m_confirmButton; }
    QPushButton *cancelButton() const { return m_cancelButton; }
    QList<ZebAudioDeviceCollectionViewItem *> items() const { return m_items; }
    const QList<AudioDeviceInfo> &list() const { return m_list; }
    std::optional<AudioDeviceInfo> currentDevice() const { return m_currentDevice; }
    std::optional<AudioDeviceInfo> selectDevice() const { return m_selectDevice; }
    bool isAlertOpen() const { return m_alertOpen; }

    virtual void reloadDevices();
    void showCurrentDevice();
    void updateConfirmButton();
    void applySelection();
    void onConfirm();
    void onCancel();
    // Chooses a device (a row's click).
    void choose(const AudioDeviceInfo &device);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QList<AudioDeviceInfo> allDevices() const;
    std::optional<AudioDeviceInfo> publisherDevice() const;
    void reloadRows();

    DeviceList m_devices;
    QLabel *m_currentDeviceLabel = nullptr;
    QScrollArea *m_scrollView = nullptr;
    QWidget *m_collectionView = nullptr;
    QVBoxLayout *m_rows = nullptr;
    QLabel *m_noDeviceLabel = nullptr;
    QPushButton *m_confirmButton = nullptr;
    QPushButton *m_cancelButton = nullptr;
    QList<ZebAudioDeviceCollectionViewItem *> m_items;
    QList<AudioDeviceInfo> m_list;
    std::optional<AudioDeviceInfo> m_currentDevice;
    std::optional<AudioDeviceInfo> m_selectDevice;
    bool m_alertOpen = false;
};
