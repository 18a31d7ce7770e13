/* A Windows program that only ends with 42, built as a 32-bit and as a
   64-bit program: what runs, and what the PE header says it is. */
int main(void)
{
    return 42;
}
