/*
 * Runs the picker around two lists: `m_teachers`, the working selection, and `m_allTeachers`, the
 * organisation's teachers that pass the search. The first show copies the course's co-teachers
 * into the selection, makes the sheet the delegate of both controls and starts loading, so both
 * controls must be set before `open()`. Row clicks change `m_teachers` and then rebuild both lists
 * through `fill`; search text and load results go through `filterTeachers`, which leaves the
 * selection alone. Nothing reaches the course until `confirmTeachers` writes the selection back.
 */
#include "Authoring/ZebAddTeacherViewController.h"

#include "Authoring/ZebAddNewTeacherViewController.h"
#include "Authoring/ZebAddTeacherCollectionViewItem.h"
#include "Live/Session/ZebCorpTeacherControl.h"
#include "Live/Session/ZebPlayerTeacherControl.h"
#include "Kit/ZebVectorImageView.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QScrollBar>
#include <QPushButton>
#include <QShowEvent>
#include <QVBoxLayout>

namespace {

// An absent field becomes one space; a present but empty one stays empty.
QString shown(const std::optional<QString> &text) { return text ? *text : QStringLiteral(" "); }

QListWidget *makeList(QWidget *parent, const QString &name)
{
    auto *list = new QListWidget(parent);
    list->setObjectName(name);
    list->setSelectionMode(QAbstractItemView::NoSelection);
    list->setFocusPolicy(Qt::NoFocus);
    list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list->setStyleSheet(QStringLiteral("QListWidget { border: 0.5px solid #D3D3D3; border-radius: 2px;"
                                       " background: #FFFFFF; } QListWidget::item { border: none; }"));
    return list;
}

// A small grey magnifier.
QPixmap magnifier(qreal dpr)
{
    // The bitmap holds device pixels while the drawing below uses 16 x 16 logical units. At a
    // ratio of 2 it is 32 x 32 pixels, and the ratio set next makes the painter scale the same
    // coordinates to fit.
    QPixmap pm(QSize(16, 16) * dpr);
    pm.setDevicePixelRatio(dpr);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    QPen pen(QColor(0x90, 0x93, 0x99));
    pen.setWidthF(1.5);
    p.setPen(pen);
    p.drawEllipse(QRectF(2, 2, 9, 9));
    p.drawLine(QPointF(10, 10), QPointF(14, 14));
    return pm;
}

QLabel *caption(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setStyleSheet(QStringLiteral("color: #606266; font-size: 12px;"));
    return label;
}

} // namespace

ZebAddTeacherViewController::ZebAddTeacherViewController(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("ZebAddTeacherViewController"));
    setWindowModality(Qt::WindowModal);
    // The sheet can be gone while a callback that refers to it still exists, which is why the
    // callbacks made in `fill` and `showAddNewTeacher` hold a QPointer and test it first.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(tr("选择合作老师"));
    setStyleSheet(QStringLiteral("ZebAddTeacherViewController { background: #FFFFFF; }"));
    resize(640, 500);

    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(20, 20, 20, 16);
    outer->setSpacing(10);

    // Search area: magnifier and text in a thin light-grey frame.
    auto *searchBgView = new QWidget(this);
    searchBgView->setObjectName(QStringLiteral("searchBgView"));
    searchBgView->setAttribute(Qt::WA_StyledBackground);
    searchBgView->setStyleSheet(QStringLiteral("#searchBgView { border: 0.5px solid #D3D3D3; border-radius: 2px; }"));
    auto *searchRow = new QHBoxLayout(searchBgView);
    searchRow->setContentsMargins(8, 4, 8, 4);
    auto *searchImageView = new QLabel(searchBgView);
    searchImageView->setPixmap(magnifier(devicePixelRatioF()));
    searchRow->addWidget(searchImageView);
    m_searchTextField = new QLineEdit(searchBgView);
    m_searchTextField->setObjectName(QStringLiteral("searchTextField"));
    m_searchTextField->setPlaceholderText(tr("输入手机号或昵称搜索"));
    m_searchTextField->setFrame(false);
    searchRow->addWidget(m_searchTextField, 1);
    outer->addWidget(searchBgView);
    connect(m_searchTextField, &QLineEdit::textChanged, this, [this](const QString &text) { filterTeachers(text); });

    auto *columns = new QHBoxLayout;
    columns->setSpacing(16);
    auto *left = new QVBoxLayout;
    left->addWidget(caption(tr("机构老师"), this));
    m_allTeacherCollectionView = makeList(this, QStringLiteral("allTeacherCollectionView"));
    left->addWidget(m_allTeacherCollectionView, 1);
    // Shown when the organisation's list could not be loaded: an empty list would look like an
    // organisation without teachers.
    m_loadFailedView = new QWidget(this);
    m_loadFailedView->setObjectName(QStringLiteral("loadFailedView"));
    auto *failedRow = new QHBoxLayout(m_loadFailedView);
    failedRow->setContentsMargins(0, 0, 0, 0);
    m_loadFailedLabel = caption(tr("机构老师列表加载失败"), m_loadFailedView);
    m_loadFailedLabel->setStyleSheet(QStringLiteral("color: #F56C6C; font-size: 12px;"));
    m_retryButton = new QPushButton(tr("重试"), m_loadFailedView);
    m_retryButton->setObjectName(QStringLiteral("retryButton"));
    failedRow->addWidget(m_loadFailedLabel, 1);
    failedRow->addWidget(m_retryButton);
    m_loadFailedView->hide();
    left->addWidget(m_loadFailedView);
    connect(m_retryButton, &QPushButton::clicked, this, [this] {
        // The message goes as soon as the new attempt starts; `corpTeacherCtrlFailed` brings it
        // back if that attempt fails too.
        m_loadFailedView->hide();
        if (m_corpTeahcerCtrl)
            m_corpTeahcerCtrl->startLoading();
    });
    auto *right = new QVBoxLayout;
    right->addWidget(caption(tr("已选老师"), this));
    m_selectedTeacherCollectionView = makeList(this, QStringLiteral("selectedTeacherCollectionView"));
    right->addWidget(m_selectedTeacherCollectionView, 1);
    columns->addLayout(left, 1);
    columns->addLayout(right, 1);
    outer->addLayout(columns, 1);

    auto *buttons = new QHBoxLayout;
    m_addTeacherButton = new QPushButton(tr("+ 添加新老师"), this);
    m_addTeacherButton->setObjectName(QStringLiteral("addTeacherButton"));
    m_addTeacherButton->setFlat(true);
    // Push buttons in a dialog are auto-default unless told otherwise, and would take Enter while
    // focused. With this off here and on Cancel, Enter still goes to the default Confirm button,
    // also from the search field.
    m_addTeacherButton->setAutoDefault(false);
    m_addTeacherButton->setStyleSheet(QStringLiteral("QPushButton { color: #516F9C; border: none; }"));
    buttons->addWidget(m_addTeacherButton);
    buttons->addStretch(1);
    m_cancelButton = new QPushButton(tr("取消"), this);
    m_cancelButton->setAutoDefault(false);
    m_confirmButton = new QPushButton(tr("确定"), this);
    m_confirmButton->setDefault(true);
    for (QPushButton *b : {m_cancelButton, m_confirmButton}) {
        b->setMinimumWidth(80);
        buttons->addWidget(b);
    }
    outer->addLayout(buttons);

    connect(m_addTeacherButton, &QPushButton::clicked, this, [this] { showAddNewTeacher(); });
    connect(m_confirmButton, &QPushButton::clicked, this, &ZebAddTeacherViewController::confirmTeachers);
    connect(m_cancelButton, &QPushButton::clicked, this, &ZebAddTeacherViewController::onCancel);
}

ZebAddTeacherViewController::~ZebAddTeacherViewController() = default;

bool ZebAddTeacherViewController::isSameTeacher(const ZebPlayerTeacher &a, const ZebPlayerTeacher &b)
{
    // Since two absent ids compare equal, records without an id count as one teacher: selecting
    // one of them shows them all as selected, and removing one removes them all.
    return a.uID == b.uID;
}

ZebPlayerTeacherList ZebAddTeacherViewController::filtered(const ZebPlayerTeacherList &teachers, const QString &text)
{
    if (text.isEmpty())
        return teachers;
    // Takes a pointer to one of the optional text members, so the same loop serves phone and nick.
    // Input order is kept, and entries are dereferenced unchecked, so the list must hold no null.
    const auto matching = [&](auto field) {
        ZebPlayerTeacherList out;
        for (const auto &t : teachers) {
            const std::optional<QString> &value = (*t).*field;
            if (value && value->contains(text, Qt::CaseSensitive))
                out.append(t);
        }
        return out;
    };
    // The two fields are never mixed. With the text "13", a teacher whose phone contains 13 hides
    // another whose nick is "Class 13"; the nick is searched only if no phone matches.
    ZebPlayerTeacherList byPhone = matching(&ZebPlayerTeacher::phone);
    return byPhone.isEmpty() ? matching(&ZebPlayerTeacher::nick) : byPhone;
}

bool ZebAddTeacherViewController::isSelected(const ZebPlayerTeacher &teacher) const
{
    return std::any_of(m_teachers.cbegin(), m_teachers.cend(),
                       [&](const auto &t) { return isSameTeacher(*t, teacher); });
}

void ZebAddTeacherViewController::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // Only the first show by the program sets things up. A spontaneous show, such as a restore
    // from minimised, or a second show would otherwise append the course's teachers again and
    // double the selection.
    if (event->spontaneous() || m_appeared)
        return;
    m_appeared = true;
    if (m_teacherCtrl)
        m_teacherCtrl->setDelegate(this);
    if (m_corpTeahcerCtrl) {
        // The delegate is set before loading starts, so that a result delivered straight away is
        // not missed.
        m_corpTeahcerCtrl->setDelegate(this);
        // An organisation list completed at an earlier opening is not loaded again.
        m_corpTeahcerCtrl->startLoading();
    }
    // Must come before the lists are drawn below, because the toggle picture of each organisation
    // row is chosen by looking the teacher up in `m_teachers`.
    if (m_teacherCtrl)
        m_teachers.append(m_teacherCtrl->teachersWithoutCreater());
    filterTeachers(QString());
    reloadSelectedTeachers();
}

void ZebAddTeacherViewController::filterTeachers(const QString &text)
{
    if (!m_corpTeahcerCtrl)
        return;
    // Filtering starts from the control's full list each time, not from the last result, so
    // deleting a character brings teachers back. A selected teacher who is filtered out here stays
    // selected.
    m_allTeachers = filtered(m_corpTeahcerCtrl->teachers(), text);
    reloadAllTeachers();
}

// Redraws from the working copy. The control's own list is not read again, so choices made in the
// open sheet are kept.
void ZebAddTeacherViewController::teacherCtrlUpdate(ZebPlayerTeacherControl *) { reloadSelectedTeachers(); }

void ZebAddTeacherViewController::corpTeacherCtrlUpdate(ZebCorpTeacherControl *)
{
    m_loadFailedView->hide();
    // Uses the text now in the field, so a list that arrives while the user is searching is shown
    // already filtered.
    filterTeachers(m_searchTextField->text());
}

void ZebAddTeacherViewController::corpTeacherCtrlFailed(ZebCorpTeacherControl *)
{
    // The list stays as it is; the teacher is told and may load it again.
    m_loadFailedView->show();
}

ZebAddTeacherCollectionViewItem *ZebAddTeacherViewController::item(QListWidget *list, int index) const
{
    if (!list || index < 0 || index >= list->count())
        return nullptr;
    return qobject_cast<ZebAddTeacherCollectionViewItem *>(list->itemWidget(list->item(index)));
}

// Rebuilds a list from nothing: each call discards the old rows and makes new ones with handlers
// suited to the list. `rows` is a reference to a member that the handlers later change, so each
// handler captures its own copy of the teacher pointer instead of an index or a reference into it.
void ZebAddTeacherViewController::fill(QListWidget *list, const ZebPlayerTeacherList &rows, bool selectedList)
{
    // Clearing loses the scroll position, and every click on a row rebuilds both lists. The value
    // is put back at the end, where the scroll bar limits it to the new range if the list became
    // shorter.
    const int scroll = list->verticalScrollBar() ? list->verticalScrollBar()->value() : 0;
    list->clear();
    QPointer<ZebAddTeacherViewController> self(this);
    for (const auto &teacher : rows) {
        auto *entry = new QListWidgetItem(list);
        // The height has to be given here, since the list sizes an entry by its hint and not by
        // the widget placed on it.
        entry->setSizeHint(QSize(list->viewport()->width(), ZebAddTeacherCollectionViewItem::kHeight));
        auto *row = new ZebAddTeacherCollectionViewItem;
        row->setObjectName(cellIdentify);
        row->nickLabel()->setText(shown(teacher->nick));
        row->phoneLabel()->setText(shown(teacher->phone));
        row->iconImageView()->setImage(teacher->userpic);
        if (selectedList) {
            // Removing takes a click on the small button itself; a click elsewhere on a selected
            // row does nothing.
            row->fullActionButton()->setEnabled(false);
            row->setActionImage(QStringLiteral("cp_resource_delete"));
            // Removes every entry of this teacher.
            row->actionHandler = [self, teacher] {
                if (!self)
                    return;
                self->m_teachers.removeIf([&](const auto &t) { return isSameTeacher(*t, *teacher); });
                // The organisation's list is rebuilt as well, because its row for this teacher
                // must change back to the unselected picture.
                self->reloadAllTeachers();
                self->reloadSelectedTeachers();
            };
        } else {
            row->fullActionButton()->setEnabled(true);
            row->setActionImage(isSelected(*teacher) ? QStringLiteral("M-success") : QStringLiteral("M-circle-gary"));
            // Toggles: the first entry of this teacher goes, or the teacher joins.
            row->actionHandler = [self, teacher] {
                if (!self)
                    return;
                auto &selected = self->m_teachers;
                // With A and B selected, a click on B finds it and leaves A alone; the next click
                // finds nothing and appends B at the end. Lookup is by user id, so it also works
                // when the selection holds a different record of the same teacher.
                const auto it = std::find_if(selected.begin(), selected.end(),
                                             [&](const auto &t) { return isSameTeacher(*t, *teacher); });
                if (it != selected.end())
                    selected.erase(it);
                else
                    selected.append(teacher);
                self->reloadAllTeachers();
                self->reloadSelectedTeachers();
            };
        }
        // The row was made without a parent; the list takes ownership here and disposes of it when
        // cleared.
        list->setItemWidget(entry, row);
    }
    if (list->verticalScrollBar())
        list->verticalScrollBar()->setValue(scroll);
}

void ZebAddTeacherViewController::reloadAllTeachers() { fill(m_allTeacherCollectionView, m_allTeachers, false); }

void ZebAddTeacherViewController::reloadSelectedTeachers()
{
    fill(m_selectedTeacherCollectionView, m_teachers, true);
}

ZebAddNewTeacherViewController *ZebAddTeacherViewController::showAddNewTeacher()
{
    auto *sheet = new ZebAddNewTeacherViewController(this);
    sheet->setCorpTeahcerCtrl(m_corpTeahcerCtrl);
    sheet->setTeacherCtrl(m_teacherCtrl);
    QPointer<ZebAddTeacherViewController> self(this);
    sheet->complateHandler = [self](const std::shared_ptr<ZebPlayerTeacher> &teacher) {
        // Null means the teacher was added to the organisation but not wanted as a co-teacher, so
        // the selection stays as it is.
        if (!self || !teacher)
            return;
        // A teacher already selected is not added twice.
        if (self->isSelected(*teacher))
            return;
        self->m_teachers.append(teacher);
        self->reloadSelectedTeachers();
        // This only redraws the rows in `m_allTeachers`. The new teacher appears among them once
        // `filterTeachers` has read a control list that contains that record.
        self->reloadAllTeachers();
    };
    sheet->open();
    // The sheet deletes itself after closing, so a caller may use this pointer only while it is
    // open.
    return sheet;
}

void ZebAddTeacherViewController::confirmTeachers()
{
    // Written before anyone is told, so the handler and the signal's receivers find the course's
    // list already updated.
    if (m_teacherCtrl)
        m_teacherCtrl->setTeachers(m_teachers);
    // The member is emptied before the call, so the handler runs at most once even if it leads
    // back here, and what it captured is released afterwards.
    if (const auto handler = std::exchange(complateHandler, {}))
        handler();
    emit teachersConfirmed();
    QDialog::done(QDialog::Accepted);
}

void ZebAddTeacherViewController::onCancel()
{
    complateHandler = {};
    // Calls `done` directly because `reject()` is overridden to come here; calling it would
    // recurse without end. Escape and the window's close box also arrive through `reject()`.
    QDialog::done(QDialog::Rejected);
}
