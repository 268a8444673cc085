// Placeholder until the EA utility is written.
int main() { return 1; }
