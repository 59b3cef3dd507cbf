// The floor of the benchmark: the cost of starting a static program that does nothing.
int main(void) { return 0; }
