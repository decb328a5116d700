// The toolkit's floor for the start-up benchmark: a bare Qt window with the
// main dialog's widgets, texts and font, placed where the harness says (the
// places it read from kovra_do), and nothing else.
//
//   floor_dialog W,H,X,Y X,Y,W,H ... (the window's size and place on the
//   screen, then eleven rectangles in the order below)
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QWidget>

#include <cstdio>

namespace {

QRect RectOf(const char* text)
{
    int x = 0, y = 0, w = 0, h = 0;
    std::sscanf(text, "%d,%d,%d,%d", &x, &y, &w, &h);
    return QRect(x, y, w, h);
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 13) {
        std::fprintf(stderr, "usage: floor_dialog W,H,X,Y and eleven X,Y,W,H\n");
        return 2;
    }
    QApplication app(argc, argv);
    QWidget window;
    int width = 0, height = 0, x = 0, y = 0;
    std::sscanf(argv[1], "%d,%d,%d,%d", &width, &height, &x, &y);
    window.setFixedSize(width, height);
    window.move(x, y);
    // The dialog font as kovra_do draws it: 8 points at 10 pixels.
    QFont font(QStringLiteral("MS Sans Serif"));
    font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(10);
    window.setFont(font);

    int next = 2;
    const auto place = [&](QWidget* widget) { widget->setGeometry(RectOf(argv[next++])); };
    for (const char* text : {"slot", "Total Channel", "DO Value(HEX)"}) {
        auto* label = new QLabel(QString::fromLatin1(text), &window);
        label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        place(label);
    }
    auto* slot = new QComboBox(&window);
    slot->setEditable(true);
    slot->addItems({"1", "2", "3", "4", "5", "6", "7"});
    place(slot);
    for (const char* text : {"16", "0"}) {
        auto* edit = new QLineEdit(QString::fromLatin1(text), &window);
        place(edit);
    }
    auto* info = new QPlainTextEdit(&window);
    info->setLineWrapMode(QPlainTextEdit::NoWrap);
    info->setPlainText(QStringLiteral(
        "What is qel_xxx_MF?\n"
        "MF is the abbreviation of Multi-function.\n"
        "qel_xxx_MF is used to access DIO channels of the Multi-function module.\n"
        "AIO or counter modules equipped with DI or DO channel is known as Multi-function module.\n"
        "Call qel_xxxx function to access DIO channels of the VORK module equipped only with DI or DO channel.\n"
        "Call qel_xxx_MF functions to access DIO channel of the Multi-function module.\n"));
    place(info);
    for (const char* text : {"Write DO", "Clear", "Write DO_MF", "Clear_MF"}) {
        auto* button = new QPushButton(QString::fromLatin1(text), &window);
        button->setAutoDefault(false);
        place(button);
    }
    window.show();
    return app.exec();
}
