#pragma once

#include "platform/messagepresenter.h"

#include <QPointer>

class QWidget;

// Modal message boxes over the given window (or none).
class MessageBoxPresenter final : public MessagePresenter
{
public:
    explicit MessageBoxPresenter(QWidget *parent = nullptr);

protected:
    void present(const QString &text, const QString &title, Icon icon) override;

private:
    QPointer<QWidget> m_parent;
};
