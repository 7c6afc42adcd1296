#pragma once

#include "Media/AudioDeviceInfo.h"

#include <QWidget>

#include <functional>
#include <optional>

class QLabel;

// One row of the microphone picker: the device's name and a check mark while it is the
// chosen one. A click hands the row's device to its handler.
class ZebAudioDeviceCollectionViewItem : public QWidget
{
    Q_OBJECT
public:
    explicit ZebAudioDeviceCollectionViewItem(QWidget *parent = nullptr);

    QLabel *titleLabel() const { return m_titleLabel; }
    QLabel *selectImageView() const { return m_selectImageView; }
    bool isSelect() const { return m_isSelect; }
    void setIsSelect(bool select) { m_isSelect = select; }
    std::optional<AudioDeviceInfo> device() const { return m_device; }
    void setDevice(const std::optional<AudioDeviceInfo> &device) { m_device = device; }
    void setActionHandler(std::function<void(const AudioDeviceInfo &)> handler) { m_actionHandler = std::move(handler); }

    // Shows the check mark ("C-checked" or "C-check-none") and the device's name.
    virtual void updateContent();

protected:
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    QLabel *m_titleLabel = nullptr;
    QLabel *m_selectImageView = nullptr;
    bool m_isSelect = false;
    std::optional<AudioDeviceInfo> m_device;
    std::function<void(const AudioDeviceInfo &)> m_actionHandler;
};
