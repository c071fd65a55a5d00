// dovra-pdftext: reads the pages of a PDF for 导入账单, kept apart from the program and bounded
// in memory and time, so a file made to exhaust them only stops this one.
#include "format/pdfreader.h"

int main(int argc, char *argv[])
{
    return dovra::pdftext::main(argc, argv);
}
