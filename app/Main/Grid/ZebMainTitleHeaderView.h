#pragma once

#include <QWidget>

class QLabel;

// The large title at the top of the live and record pages.
class ZebMainTitleHeaderView : public QWidget
{
    Q_OBJECT
public:
    explicit ZebMainTitleHeaderView(QWidget *parent = nullptr);
    QLabel *titleLabel() const { return m_titleLabel; }

private:
    QLabel *m_titleLabel = nullptr;
};
