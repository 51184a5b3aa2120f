#pragma once

#include <QDialog>

class QLabel;

namespace brevaro {

// The about box.
class TForm3 : public QDialog
{
    Q_OBJECT

public:
    explicit TForm3(QWidget *parent = nullptr);

    // Centres the box on its owner and shows it, modal for the owner's window.
    void showCentred();

    QLabel *Image1;
    QLabel *Label1;
    QLabel *Label2;
    QLabel *Label3;
};

} // namespace brevaro
