// A ring that fills clockwise from the top with a percentage and shows a
// number in its centre (the security dashboard's figures).
#pragma once

#include <QWidget>

class CPercentIndicator : public QWidget {
    Q_OBJECT
public:
    explicit CPercentIndicator(QWidget* parent = nullptr);

    void SetPercentage(int percentage);
    void SetNumber(int number);
    int GetPercentage() const { return m_nPercentage; }
    int GetNumber() const { return m_nNumber; }

    // The arc's sweep in degrees, clockwise positive, at most one turn.
    static double SweepDegrees(int percentage);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int m_nPercentage = 0;
    int m_nNumber = 0;
};
