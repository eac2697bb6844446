int main(int, char**, char**) {
  return 1;
}
