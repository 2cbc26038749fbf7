// The program that signed test bytes ride in on Windows.
int main() { return 0; }
