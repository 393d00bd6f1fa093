// A program that only carries a version stamp, for the file version tests.
int main() { return 0; }
