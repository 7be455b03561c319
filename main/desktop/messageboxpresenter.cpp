/*
 * Shows a message in a modal box and returns once it is closed; a destroyed parent window reads as
 * null.
 */
#include "desktop/messageboxpresenter.h"

#include <QMessageBox>

MessageBoxPresenter::MessageBoxPresenter(QWidget *parent)
    : m_parent(parent)
{ }

void MessageBoxPresenter::present(const QString &text, const QString &title, Icon icon)
{
    const auto boxIcon = icon == Icon::Critical ? QMessageBox::Critical : QMessageBox::NoIcon;
    QMessageBox box(boxIcon, title, text, QMessageBox::Ok, m_parent.data());
    box.exec();
}
