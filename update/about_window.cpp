#include "update/about_window.h"

#include "toolkit/style.h"

#include <QKeyEvent>

TForm2::TForm2(std::function<QString()> version_text)
    : tk::Form(QStringLiteral("Zelvorant - About"), 369, 145), version_text_(std::move(version_text))
{
    setObjectName(QStringLiteral("Form2"));
    // A tool window: small caption bar with only a close box.
    setWindowFlags(Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                   Qt::MSWindowsFixedSizeDialogHint);
    setFont(tk::font(QStringLiteral("Tahoma"), 11));

    QWidget* c = client();
    Image1 = new tk::Image(c, 8, 8, 129, 129);
    Image1->load_picture(QStringLiteral(":/pictures/logo.png"));
    Shape1 = new tk::Shape(c, 135, 8, 3, 129, QColor(120, 120, 120), Qt::transparent);
    const QFont verdana16 = tk::font(QStringLiteral("Verdana"), 16);
    Label9 = tk::styled_label(c, 172, 8, QStringLiteral("Zelvorant"), tk::font(QStringLiteral("Verdana"), 32),
                              tk::grey_text);
    Label1 = tk::styled_label(c, 173, 61, QStringLiteral("Logik-Analysator"), verdana16, tk::grey_text);
    Label3 = tk::styled_label(c, 181, 95, QString(), verdana16, tk::grey_text);
    Label2 = tk::styled_label(c, 184, 119, QStringLiteral("Zelvorant-Team"), verdana16, tk::grey_text);

    const std::pair<QObject*, const char*> named[] = {{Image1, "Image1"}, {Shape1, "Shape1"}, {Label9, "Label9"},
                                                      {Label1, "Label1"}, {Label3, "Label3"}, {Label2, "Label2"}};
    for (const auto& [object, name] : named)
        object->setObjectName(QLatin1String(name));

    // In the corner below the version line, beside the second credit line.
    close_button = new tk::Button(c, 325, 116, 38, 23, QStringLiteral("OK"));
    close_button->setObjectName(QStringLiteral("CloseButton"));
    close_button->on_click = [this] { close(); };

    on_show = [this] { FormShow(); };
}

void TForm2::FormShow()
{
    // kept on purpose: "Verison: " as the About window has always read; the
    // main window's label says "Version: ".
    Label3->set_caption(QStringLiteral("Verison: ") + version_text_());
}

// Esc closes the window, whichever of its controls has the focus.
void TForm2::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        close();
        return;
    }
    tk::Form::keyPressEvent(event);
}
