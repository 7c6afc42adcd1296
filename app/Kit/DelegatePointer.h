#pragma once

#include <QObject>
#include <QPointer>

// A delegate held weakly: a pointer to the interface `T` together with the QObject whose life
// it shares (usually the same object). Once that object is destroyed the delegate reads as
// null, so nothing calls into a delegate that is gone. Without a lifetime object there is no
// delegate.
template <class T>
class DelegatePointer
{
public:
    void set(QObject *lifetime, T *delegate)
    {
        m_lifetime = lifetime;
        m_delegate = lifetime ? delegate : nullptr;
    }
    T *get() const { return m_lifetime ? m_delegate : nullptr; }
    QObject *lifetime() const { return m_lifetime.data(); }

private:
    QPointer<QObject> m_lifetime;
    T *m_delegate = nullptr;
};
